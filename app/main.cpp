/*
 * Starts the player without test hooks, returning the start-up's exit code.
 */
#include "app/PlayerStartup.h"

int main(int argc, char** argv)
{
    return PlayerStartup::run(argc, argv, nullptr);
}
