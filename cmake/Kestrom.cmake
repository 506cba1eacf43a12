# kestrom_library(NAME DIR folder [LINK libs...])
# Every .cpp in the folder (not main.cpp) goes into one static library.
# A folder without sources gives an interface library, so dependents link.
function(kestrom_library name)
  cmake_parse_arguments(A "" "DIR" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${A_DIR}/*.cpp
       ${CMAKE_SOURCE_DIR}/${A_DIR}/*.h
       ${CMAKE_SOURCE_DIR}/${A_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/(main|Kestrom)\\.cpp$")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LINK})
  endif()
endfunction()
