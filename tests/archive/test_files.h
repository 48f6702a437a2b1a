// Moved to tests/support/test_files.h, where every test folder may reach it;
// this name stays for tests written against it.
#pragma once

#include "tests/support/test_files.h"
