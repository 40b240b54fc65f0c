// ostrel-crash-probe: crashes on purpose. Its test expects a failure, so the run shows that a
// crash under Wine fails its test rather than ending in the debugger with 0 or waiting there.
int main() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
