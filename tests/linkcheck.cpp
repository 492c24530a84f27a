// Does nothing: the build links one library of the program whole into it, with only the
// libraries beneath it, so the link itself is the check (tests/CMakeLists.txt).
int main() { return 0; }
