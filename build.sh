#!/usr/bin/env bash
# Set-up, build and test on Debian 12.
#   ./build.sh install   build both plug-ins in Release and install them into ~/.vst3
#   ./build.sh test      build everything with the tests and run them
#   ./build.sh test-asan the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan
#   ./build.sh test-tsan the same with ThreadSanitizer, in build-tsan
#   ./build.sh bench     build and run the processing benchmark
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config juce-modules-source libgtest-dev libbenchmark-dev
          xvfb xauth fonts-dejavu-core ccache)

install_missing_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=$(nproc)

configure_and_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$1" --output-on-failure -j "$jobs"
}

# Optimised with line tables: JUCE's debug assertions stay off, reports still name files and lines.
sanitizer_build() {
    local dir=$1; shift
    configure_and_build "$dir" -DVELTRA_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "$@"
    run_tests "$dir"
}

case "${1:-}" in
    install)
        install_missing_packages
        configure_and_build build-release -DVELTRA_BUILD_TESTS=OFF
        mkdir -p "$HOME/.vst3"
        for bundle in build-release/*_artefacts/Release/VST3/*.vst3; do
            rm -rf "$HOME/.vst3/$(basename "$bundle")"
            cp -R "$bundle" "$HOME/.vst3/"
            echo "Installed $HOME/.vst3/$(basename "$bundle")"
        done
        ;;
    test)
        install_missing_packages
        configure_and_build build -DVELTRA_BUILD_TESTS=ON
        run_tests build
        ;;
    test-asan)
        install_missing_packages
        sanitizer_build build-asan -DVELTRA_SANITIZE_ADDRESS=ON -DVELTRA_SANITIZE_UNDEFINED=ON
        ;;
    test-tsan)
        install_missing_packages
        sanitizer_build build-tsan -DVELTRA_SANITIZE_THREAD=ON
        ;;
    bench)
        install_missing_packages
        configure_and_build build -DVELTRA_BUILD_TESTS=ON
        build/bench/veltra_bench
        ;;
    *)
        echo "usage: $0 install|test|test-asan|test-tsan|bench" >&2
        exit 2
        ;;
esac
