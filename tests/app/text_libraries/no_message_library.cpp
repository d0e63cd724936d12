// A library beside the program that is not a text library: it exports no GetMessage.
extern "C" __attribute__((visibility("default"))) int SomethingElse(int value) {
  return value + 1;
}
