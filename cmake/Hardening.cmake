# Debian's hardening for the builds a user runs (the release build, the
# package): the program reads data files and serial data from outside.
#   -D_FORTIFY_SOURCE=2, -fstack-protector-strong, -fcf-protection (where
#   the compiler has it), position-independent executables,
#   -Wl,-z,relro,-z,now
# The flags come from dpkg-buildflags where the machine has it (with all
# of Debian's hardening features on, so a Debian that adds one brings it),
# else from the list below. The sanitizer and fuzz builds and Debug builds
# go without: the sanitizers replace the checks, and _FORTIFY_SOURCE needs
# the optimiser.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(KESTROM_SANITIZE OR KESTROM_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_harden_default OFF)
else()
  set(_harden_default ON)
endif()
option(KESTROM_HARDENING "Build with Debian's hardening flags" ${_harden_default})

# A caller that passes its own _FORTIFY_SOURCE (a Debian source build passes
# dpkg-buildflags' CXXFLAGS itself) brings its own hardening.
if(KESTROM_HARDENING AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  find_program(KESTROM_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(KESTROM_DPKG_BUILDFLAGS)
  if(KESTROM_DPKG_BUILDFLAGS)
    foreach(var CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${KESTROM_DPKG_BUILDFLAGS} --get ${var}
                      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${var} failed")
      endif()
      separate_arguments(_flags UNIX_COMMAND "${_flags}")
      # The build type decides the optimisation and the debug information.
      # The path maps name the checkout, which the compiler cache must not
      # see. -Wdate-time: the status report prints the day of the build.
      list(FILTER _flags EXCLUDE REGEX "^(-g.*|-O.*|-f(file|debug|macro)-prefix-map=.*|-Wdate-time)$")
      set(_harden_${var} ${_flags})
    endforeach()
    set(_harden_source "dpkg-buildflags")
  else()
    set(_harden_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(_harden_CFLAGS -fstack-protector-strong)
    set(_harden_CXXFLAGS -fstack-protector-strong)
    set(_harden_LDFLAGS -Wl,-z,relro -Wl,-z,now)
    set(_harden_source "the build's own list")
  endif()
  # Control-flow protection is a hardening feature of newer dpkg only.
  if(NOT "${_harden_CXXFLAGS}" MATCHES "-fcf-protection")
    check_cxx_compiler_flag(-fcf-protection KESTROM_HAVE_CF_PROTECTION)
    if(KESTROM_HAVE_CF_PROTECTION)
      list(APPEND _harden_CFLAGS -fcf-protection)
      list(APPEND _harden_CXXFLAGS -fcf-protection)
    endif()
  endif()
  # Both folds of relro: read-only relocations, and resolved at start.
  foreach(need "-z,relro" "-z,now")
    if(NOT "${_harden_LDFLAGS}" MATCHES "${need}")
      list(APPEND _harden_LDFLAGS "-Wl,${need}")
    endif()
  endforeach()
  add_compile_options(${_harden_CPPFLAGS}
                      "$<$<COMPILE_LANGUAGE:C>:${_harden_CFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:CXX>:${_harden_CXXFLAGS}>")
  add_link_options(${_harden_LDFLAGS})
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Position-independent code makes the libraries' objects -fPIC, and the
  # compiler then takes every function of ours as one a shared object
  # could replace at load time: one not declared inline is never inlined
  # into its callers, not even beside them in the same file, and a
  # per-byte or per-reading helper becomes a call in the inner loop. Our libraries are linked statically
  # into our executables, where nothing replaces them: the code stays
  # position-independent and is optimised as the executables' own.
  check_cxx_compiler_flag(-fno-semantic-interposition KESTROM_HAVE_NO_SEMANTIC_INTERPOSITION)
  if(KESTROM_HAVE_NO_SEMANTIC_INTERPOSITION)
    add_compile_options(-fno-semantic-interposition)
    list(APPEND _harden_CXXFLAGS -fno-semantic-interposition)
  endif()
  list(JOIN _harden_CPPFLAGS " " _cpp)
  list(JOIN _harden_CXXFLAGS " " _cxx)
  list(JOIN _harden_LDFLAGS " " _ld)
  message(STATUS "Hardening (from ${_harden_source}): ${_cpp} ${_cxx} ${_ld} PIE")
endif()
