// process_id.h -- the test process's own number, for names of temporary
// files that tests running at the same time (the same tests in several
// builds, or several build trees) must not share.
#pragma once

namespace tegamix_test {

long process_id();

}  // namespace tegamix_test
