/*
 * Takes the asset directory from a build-time macro and stops compilation when it is undefined.
 */
#include "velmont/buildinfo.hpp"

#ifndef VELMONT_ASSET_DIR
#error "VELMONT_ASSET_DIR names the asset directory this executable reads"
#endif

namespace velmont::buildinfo {
const char* const asset_dir = VELMONT_ASSET_DIR;
}  // namespace velmont::buildinfo
