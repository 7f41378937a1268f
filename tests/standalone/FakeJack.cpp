// A library named like the JACK client library but without its functions:
// what the program meets where libjack.so.0 is broken or of another kind.
extern "C" int lyrant_not_jack() {
    return 0;
}
