#pragma once

#include "platform/Result.h"

#include <optional>

// The system's record of whether the application starts at login.
class AutostartService {
public:
    enum class Status { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

    virtual ~AutostartService() = default;

    virtual Status status() const = 0;
    // Each answers the failure, or nothing on success.
    virtual std::optional<Error> registerApp() = 0;
    virtual std::optional<Error> unregisterApp() = 0;
};
