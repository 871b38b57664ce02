# What holds for every target. GCC and Clang only.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_compile_options(-Wall -Wextra -Wshadow)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)  # a false alarm at every "text" + std::string (GCC bug 105329)
endif()
if(QXHEVC_WERROR)
  add_compile_options(-Werror)
endif()

if(QXHEVC_SANITIZE)
  add_compile_options(-fsanitize=${QXHEVC_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QXHEVC_SANITIZE})
  # Instrumented code misleads this analysis; the release build still has it.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()

if(QXHEVC_FUZZ)
  # Tracing comparisons would slow the coding down severalfold, and says little about Exp-Golomb codes.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

if(MINGW)
  # The compiler's own runtime DLLs are on no user's machine.
  add_link_options(-static)
endif()
