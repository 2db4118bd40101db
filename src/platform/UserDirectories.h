#pragma once

#include <QString>

// The user's folders as the XDG base-directory rules name them, read from the environment at
// each call.
namespace UserDirectories {

// $HOME, or the home the password database gives the user when HOME is unset or empty; empty
// when neither knows one.
QString home();
// $XDG_CONFIG_HOME when it is an absolute path (a relative one is ignored, as the rules say),
// else the home's .config; empty without a home.
QString config();

} // namespace UserDirectories
