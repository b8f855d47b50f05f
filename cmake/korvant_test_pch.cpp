// Owner of the precompiled GoogleTest and GoogleMock headers that every test
// program reuses (see korvant_test in KorvantTargets.cmake).
int main() { return 0; }
