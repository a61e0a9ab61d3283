# The tracepoint source of --who: a BPF program compiled by clang against the types of the
# kernel this is built on (its BTF), embedded by bpftool in a skeleton header and loaded
# by libbpf; CO-RE relocates it at load to the kernel it runs on. Without one of them
# --who goes without it, and this says which.
find_program(PIDPULSE_CLANG NAMES clang)
find_program(PIDPULSE_BPFTOOL NAMES bpftool PATHS /usr/sbin /sbin)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBBPF QUIET IMPORTED_TARGET libbpf)
endif()
set(PIDPULSE_KERNEL_BTF /sys/kernel/btf/vmlinux)

set(fork_trace_missing "")
if(NOT PIDPULSE_CLANG)
  list(APPEND fork_trace_missing clang)
endif()
if(NOT PIDPULSE_BPFTOOL)
  list(APPEND fork_trace_missing bpftool)
endif()
if(NOT LIBBPF_FOUND)
  list(APPEND fork_trace_missing "libbpf (pkg-config libbpf)")
endif()
if(NOT EXISTS ${PIDPULSE_KERNEL_BTF})
  list(APPEND fork_trace_missing "the kernel's BTF (${PIDPULSE_KERNEL_BTF})")
endif()

if(fork_trace_missing)
  string(JOIN ", " missing_text ${fork_trace_missing})
  message(STATUS "--who built without its tracepoint source: missing ${missing_text} "
                 "(Debian: clang bpftool libbpf-dev pkg-config)")
  target_sources(pidpulse_engine PRIVATE engine/fork_trace_absent.cpp)
  set(PIDPULSE_HAS_FORK_TRACE OFF)
else()
  message(STATUS "--who built with its tracepoint source (libbpf ${LIBBPF_VERSION})")
  set(bpf_dir ${PROJECT_BINARY_DIR}/bpf)
  file(MAKE_DIRECTORY ${bpf_dir})
  add_custom_command(OUTPUT ${bpf_dir}/vmlinux.h
    COMMAND ${PIDPULSE_BPFTOOL} btf dump file ${PIDPULSE_KERNEL_BTF} format c > vmlinux.h
    WORKING_DIRECTORY ${bpf_dir}
    COMMENT "Kernel types for the fork tracer (bpftool btf dump)")
  # The kernel's types as a system header: what a newer kernel declares oddly is not ours.
  # v3: an atomic add that returns the value before it (kernels from 5.12).
  add_custom_command(OUTPUT ${bpf_dir}/fork_trace.bpf.o
    COMMAND ${PIDPULSE_CLANG} -g -O2 -target bpf -mcpu=v3 -Wall -Werror -isystem ${bpf_dir}
            -I${PROJECT_SOURCE_DIR} -c ${PROJECT_SOURCE_DIR}/engine/fork_trace.bpf.c
            -o fork_trace.bpf.o
    DEPENDS engine/fork_trace.bpf.c engine/fork_trace.h ${bpf_dir}/vmlinux.h
    WORKING_DIRECTORY ${bpf_dir}
    COMMENT "Fork tracer (clang -target bpf)")
  add_custom_command(OUTPUT ${bpf_dir}/fork_trace.skel.h
    COMMAND ${PIDPULSE_BPFTOOL} gen skeleton fork_trace.bpf.o name fork_trace_bpf
            > fork_trace.skel.h
    DEPENDS ${bpf_dir}/fork_trace.bpf.o
    WORKING_DIRECTORY ${bpf_dir}
    COMMENT "Fork tracer's skeleton (bpftool gen skeleton)")
  add_custom_target(fork_trace_skeleton DEPENDS ${bpf_dir}/fork_trace.skel.h)
  target_sources(pidpulse_engine PRIVATE engine/fork_trace.cpp)
  add_dependencies(pidpulse_engine fork_trace_skeleton)
  # The generated header is libbpf's code, not ours: its warnings are not ours either.
  target_include_directories(pidpulse_engine SYSTEM PRIVATE ${bpf_dir})
  target_link_libraries(pidpulse_engine PRIVATE PkgConfig::LIBBPF)
  set(PIDPULSE_HAS_FORK_TRACE ON)
endif()
