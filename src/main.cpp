#include "util/log.hpp"

int main() {
    zintu::log::init();
    zintu::log::get("zintu")->info("Zintu");
    return 0;
}
