// Configure-time probe (cmake/Kettlewick32Runner.cmake): built with -m32, it starts and
// exits with status 0 only where this machine can run 32-bit x86 programs natively.
static_assert(sizeof(void*) == 4, "the probe must be built as a 32-bit program");

int main() {
    return 0;
}
