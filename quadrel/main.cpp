#include "quadrel/Quadrel09.h"

int main(int argc, char** argv)
{
    return quadrelMain(argc, argv);
}
