// Owner of the precompiled GoogleTest header that every test
// program reuses (see korvant_test in KorvantTargets.cmake).
int main() {
    return 0;
}
