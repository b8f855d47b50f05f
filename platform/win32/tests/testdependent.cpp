// A library that links the test module: what the test module exports must not
// look like an export of this library.
extern "C" int TestModuleAnswer();

extern "C" int TestDependentAnswer() {
    return TestModuleAnswer() + 1;
}
