// A warning like any other: the test build stops at it.
int sum(int a, int b) {
    int planted = a;
    return a + b;
}
