// iceray: halo simulation by Monte-Carlo ray tracing through hexagonal ice crystals.
int main() { return 0; }
