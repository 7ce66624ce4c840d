# The CMake options of the two trees that tools/test.sh builds. Sourced, not run.
#
# A compiler warning fails the build only when asked: IB_WERROR=ON (or 1), or
# CI=true, as CI services set it; IB_WERROR=OFF (or 0) says no, CI or not.
# Asked either way, both trees are configured so (a tree built the other way
# is then compiled again). Not asked, no option is given: a tree keeps the
# setting it was configured with, and a new one only warns. The set-up never
# asks (normal_tree_options), so a newer compiler's new warning cannot stop
# it, and the test command after it, not asked, finds the normal tree
# configured as the set-up left it and compiles only the sanitizer tree.
werror_options=()
case ${IB_WERROR:-} in
  ON | on | 1 | TRUE | true) werror_options=(-DIB_WERROR=ON) ;;
  OFF | off | 0 | FALSE | false) werror_options=(-DIB_WERROR=OFF) ;;
  "") if [[ ${CI:-} == true ]]; then werror_options=(-DIB_WERROR=ON); fi ;;
  *) echo "IB_WERROR=$IB_WERROR: ON or OFF" >&2; return 1 ;;
esac
normal_tree_options=()
normal_options=("${werror_options[@]}" "${normal_tree_options[@]}")
# The sanitizer tree is built by clang (tools/deps.sh installs it): the fuzz
# targets are then libFuzzer programs over the same libraries the tests use,
# and clang compiles the unoptimised tree in about half the time g++ takes.
# It keeps line tables only for its debug information: its reports name each
# frame's function, file and line all the same, and the tree compiles in
# less time.
sanitizer_options=("${werror_options[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DIB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DIB_FUZZ=ON
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)

# The environment of the sanitizer tree's tests. The sanitizer's own
# __tls_get_addr hook misreads the dynamic TLS blocks of the libraries the
# engine loads, and its exit-time leak tracer then crashes on the bad range
# ("Tracer caught signal 11"); with the hook off, the tracer finds those
# blocks through the thread's own vector as plain heap. The suppressions file
# names the reports made inside Firebird's own libraries
# (tests/support/asan.supp).
sanitizer_test_env=(
  "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:suppressions='$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/asan.supp'"
  UBSAN_OPTIONS=print_stacktrace=1)
