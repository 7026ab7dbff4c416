// A program that does nothing, linked as colweave is: the benchmark's
// measure of what starting and ending any process costs.
int main() { return 0; }
