// fernplot: IFS fractals drawn by random iteration.
int main() { return 0; }
