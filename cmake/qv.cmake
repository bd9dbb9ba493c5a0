# Helpers that turn a directory of sources into a library or a program.

# qv_library(NAME DIR [STATIC] [DEPS targets...])
# A library of every .cpp/.c under DIR (recursively): static, or shared when
# QV_SHARED_LIBS is on and STATIC is not given (libraries that call each
# other, which only a static link group can join, say STATIC); an interface
# library while DIR holds no sources yet, so later layers can link it anyway.
function(qv_library name dir)
  cmake_parse_arguments(A "STATIC" "" "DEPS" ${ARGN})
  set(kind ${QV_LIB_KIND})
  if(A_STATIC)
    set(kind STATIC)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  if(srcs)
    add_library(${name} ${kind} ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    if(dir MATCHES "^platform/(gdi|gui|automation)")
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# qv_program(NAME DIR... [DEPS targets...])
# An executable of every source under the DIRs; nothing while they are empty.
function(qv_program name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS A_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_executable(${name} ${srcs})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
  endif()
endfunction()
