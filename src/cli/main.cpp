#include <cstdio>

int main() {
  std::puts("usage: quillora-cli COMMAND ...");
  return 2;
}
