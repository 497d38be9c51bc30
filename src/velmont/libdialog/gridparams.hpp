// The grid records, reached from the login request without the application
// state header: the login request embeds a grid while the application's events
// embed the login request.
#pragma once

#include "velmont/libdialog/gridlist.hpp"
