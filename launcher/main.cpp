#include "launcher/open_host_application.h"

// No arguments and no environment are read: what is opened depends only on
// where this executable lies.
int main() { launcher::openHostApplication(); }
