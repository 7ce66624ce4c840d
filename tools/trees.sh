# The CMake options of the two trees that tools/test.sh builds. tools/setup.sh
# builds the normal tree with the same options, so that the test command finds
# it built and compiles only the sanitizer tree. Sourced, not run.
normal_options=(-DIB_WERROR=ON)
sanitizer_options=(-DIB_WERROR=ON -DIB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DIB_FUZZ=ON)
