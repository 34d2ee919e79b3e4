# System libraries of Debian 12 (see scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Protobuf REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(ZMQ REQUIRED IMPORTED_TARGET libzmq)
pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET
  libevent_core libevent_extra libevent_pthreads libevent_openssl)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

if(MIRABEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MIRABEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
