// A small program whose built executable the embedding test links in, as the updater links in
// the DFU tool built in the same tree.
int main() { return 0; }
