# The program's loadable modules (platform/ModuleLoader.h): the code that
# needs Qt's serial port library (and with it libudev), Qt's SVG library
# and Qt's print support, which the start-up does not, so the program does
# not link them.
#   kestrom-serial.so  the serial port (platform/SerialDevice.h)
#   kestrom-svg.so     the graph's SVG drawing (platform/SvgDevice.h)
#   kestrom-print.so   the printer, the printer list and the print dialogs
#                      (platform/PrintDevice.h)
# The build keeps them in its folder modules/; the install puts them in
# ${CMAKE_INSTALL_LIBDIR}/kestrom/modules, which the program finds from its
# own folder by the relative path fixed here. (Not in
# ${CMAKE_INSTALL_LIBDIR}/kestrom itself: CPack takes a library in a folder
# of /usr/lib for one the dynamic linker must know of, and gives the
# package scripts that run ldconfig.)
include_guard(GLOBAL)
include(GNUInstallDirs)

set(KESTROM_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/kestrom/modules)
file(RELATIVE_PATH KESTROM_MODULE_RELDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/kestrom/modules)
set(KESTROM_BUILD_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# Only the loader knows the folders (one source, so the compiler cache hits
# on every other one in every checkout); the fuzz build compiles it too.
set(_module_dirs ${CMAKE_SOURCE_DIR})
if(KESTROM_FUZZ)
  list(APPEND _module_dirs ${CMAKE_SOURCE_DIR}/tests)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/ModuleLoader.cpp DIRECTORY ${_module_dirs}
    PROPERTIES COMPILE_DEFINITIONS
    "KESTROM_MODULE_RELDIR=\"${KESTROM_MODULE_RELDIR}\";KESTROM_BUILD_DIR=\"${CMAKE_BINARY_DIR}\";KESTROM_BUILD_MODULE_DIR=\"${KESTROM_BUILD_MODULE_DIR}\"")

if(NOT KESTROM_FUZZ)
  function(kestrom_module name source)
    add_library(${name} MODULE ${CMAKE_SOURCE_DIR}/modules/${source})
    set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${KESTROM_BUILD_MODULE_DIR})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endfunction()
  kestrom_module(kestrom-serial SerialModule.cpp Qt6::Core Qt6::SerialPort)
  kestrom_module(kestrom-svg SvgModule.cpp Qt6::Core Qt6::Gui Qt6::Svg)
  kestrom_module(kestrom-print PrintModule.cpp Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport)
  set(KESTROM_MODULES kestrom-serial kestrom-svg kestrom-print)
  # Whatever uses the platform layer may load them: they are built first.
  add_dependencies(kestrom_platform ${KESTROM_MODULES})
  if(TARGET kestrom)
    install(TARGETS ${KESTROM_MODULES} LIBRARY DESTINATION ${KESTROM_MODULE_INSTALL_DIR}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # Stripped as the programs are (dist/CMakeLists.txt).
    foreach(module ${KESTROM_MODULES})
      install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
          execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KESTROM_MODULE_INSTALL_DIR}/${module}.so\"
                          RESULT_VARIABLE rc)
          if(NOT rc EQUAL 0)
            message(FATAL_ERROR \"strip ${module} failed\")
          endif()
        endif()")
    endforeach()
  endif()
endif()
