# Precompiled headers: the Qt, standard library and GoogleTest headers
# nearly every source includes are parsed once per family of targets, not
# once per source. Included at the end of the top CMakeLists.txt, when every
# target exists.
#
# A precompiled header serves only compiles with the same code-generation
# flags (GCC compares -fpic and -fpie, the sanitizers, the language level)
# and the same macros where the headers read them. So the targets fall into
# families by what they are and what they link, and each family reuses the
# header of one small target of its own (REUSE_FROM), built first:
#   kestrom_pch_core     static libraries on Qt Core (no widgets)
#   kestrom_pch_widgets  static libraries on Qt Widgets
#   kestrom_pch_tests    the test programs (GoogleTest, Qt Test, Qt Widgets)
# Plain C++ (recording/) and the benchmarks go without; the fuzz build too
# (it compiles only a few sources).
#
# The compiler cache keeps hitting: the generated header lists system
# headers only (no path of the checkout), and cmake/ccache.sh sets the
# sloppiness a precompiled header needs.
include_guard(GLOBAL)

option(KESTROM_PCH "Precompile the headers most sources include" ON)

set(_pch_std <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
             <memory> <optional> <set> <string> <utility> <vector>)
set(_pch_core <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QLocale>
              <QObject> <QPointer> <QRegularExpression> <QStandardPaths> <QString> <QStringList>
              <QTimer>)
set(_pch_widgets <QAction> <QApplication> <QCheckBox> <QCloseEvent> <QDialog> <QFileDialog> <QGridLayout>
                 <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMenuBar>
                 <QMessageBox> <QPushButton> <QRadioButton> <QScreen> <QStatusBar> <QTableView>
                 <QVBoxLayout> <QWidget>)
set(_pch_tests <gtest/gtest.h> <gmock/gmock.h> <QSignalSpy> <QTemporaryDir> <QTest>)

# The targets a target links, all the way down (targets only).
function(_kestrom_link_closure target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(l ${t} LINK_LIBRARIES)
      if(l)
        list(APPEND links ${l})
      endif()
    endif()
    get_target_property(l ${t} INTERFACE_LINK_LIBRARIES)
    if(l)
      list(APPEND links ${l})
    endif()
    foreach(item ${links})
      # Imported targets may name others through generator expressions.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(TARGET ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          set(item ${aliased})
        endif()
        list(APPEND todo ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_kestrom_pch_donor name kind headers)
  set(anchor ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(kind STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${anchor} CONTENT "int main() { return 0; }\n")
    add_executable(${name} EXCLUDE_FROM_ALL ${anchor})
  else()
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled header's own target.\n")
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${anchor})
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(kestrom_precompile_headers)
  set(dirs ${CMAKE_SOURCE_DIR})
  get_directory_property(subdirs DIRECTORY ${CMAKE_SOURCE_DIR} SUBDIRECTORIES)
  list(APPEND dirs ${subdirs})
  set(targets)
  foreach(d ${dirs})
    get_directory_property(t DIRECTORY ${d} BUILDSYSTEM_TARGETS)
    list(APPEND targets ${t})
  endforeach()

  _kestrom_pch_donor(kestrom_pch_core STATIC "${_pch_std};${_pch_core}" Qt6::Core)
  _kestrom_pch_donor(kestrom_pch_widgets STATIC "${_pch_std};${_pch_core};${_pch_widgets}" Qt6::Widgets)
  if(KESTROM_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(TARGET GTest::gtest AND TARGET GTest::gmock AND TARGET Qt6::Test)
    _kestrom_pch_donor(kestrom_pch_tests EXECUTABLE "${_pch_std};${_pch_core};${_pch_widgets};${_pch_tests}"
                       GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test)
    # Built as the test programs are, or GCC will not take it for them.
    target_compile_options(kestrom_pch_tests PRIVATE ${KESTROM_TEST_SOURCE_OPTIONS})
  endif()

  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _kestrom_link_closure(${t} closure)
    set(family)
    if(type STREQUAL "EXECUTABLE")
      if(t MATCHES "^tests_" AND TARGET kestrom_pch_tests)
        set(family kestrom_pch_tests)
      endif()
    elseif(Qt6::Widgets IN_LIST closure)
      set(family kestrom_pch_widgets)
    elseif(Qt6::Core IN_LIST closure)
      set(family kestrom_pch_core)
    endif()
    if(family)
      target_precompile_headers(${t} REUSE_FROM ${family})
    endif()
  endforeach()
endfunction()

if(KESTROM_PCH AND NOT KESTROM_FUZZ)
  kestrom_precompile_headers()
endif()

# The compiler cache does not look for __DATE__ and __TIME__ (it cannot in
# a compile with a precompiled header; cmake/ccache.sh): a source that
# uses them is compiled with the day of the configure, so a cached object
# is of the same day.
function(kestrom_date_sources)
  string(TIMESTAMP today "%Y%m%d" UTC)
  get_directory_property(subdirs DIRECTORY ${CMAKE_SOURCE_DIR} SUBDIRECTORIES)
  foreach(d ${CMAKE_SOURCE_DIR} ${subdirs})
    get_directory_property(targets DIRECTORY ${d} BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(srcs ${t} SOURCES)
      get_target_property(srcdir ${t} SOURCE_DIR)
      foreach(src ${srcs})
        if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(path ${src} ABSOLUTE BASE_DIR ${srcdir})
        if(EXISTS ${path})
          file(STRINGS ${path} uses REGEX "__DATE__|__TIME__" LIMIT_COUNT 1)
          if(uses)
            set_property(SOURCE ${src} TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_DEFINITIONS
                         KESTROM_CONFIGURE_DAY=${today})
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
kestrom_date_sources()
