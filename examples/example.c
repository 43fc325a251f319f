/* Shows what the library does: filled in as services arrive. */
int main(void) { return 0; }
