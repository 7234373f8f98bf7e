// An empty program: what starting any program costs on this host, against
// which the start of the bundled commands is measured.
int main() {
    return 0;
}
