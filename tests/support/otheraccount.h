#pragma once

// Another account on the machine, as a test plays it: a scratch folder of
// its own holding its home and XDG folders, and the environment a program
// it starts sees there.

#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

namespace lumora::test {

// root and, inside it, home, config, data, cache, state and runtime: each
// made (as needed) the account's own, mode 0700. False when one cannot be.
bool makeAccountFolders(const QString &root, uid_t uid, gid_t gid);

// A plain PATH, this display, C.UTF-8, HOME and the XDG folders under root,
// and the suite's sanitizer settings (a sanitizer build keeps them); nothing
// else of the test's own environment.
QProcessEnvironment accountEnvironment(const QString &root);

} // namespace lumora::test
