#include "velmont/main.hpp"

int main() {
    return velmont::main::run();
}
