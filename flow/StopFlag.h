#pragma once

#include <atomic>
#include <memory>
#include <vector>

/** What a worker is handed to learn that it should stop: the module going away (the workers'
    flag), an editor closing (its closing flag), or both. A worker checks it between steps and
    removes what it made when it stops early. Copyable; any thread may read it.
*/
class StopFlag
{
public:
    /** Never raised. */
    StopFlag() = default;

    /** Raised once `flag` is true. */
    explicit StopFlag (std::shared_ptr<const std::atomic<bool>> flag)
    {
        if (flag != nullptr)
            flags.push_back (std::move (flag));
    }

    /** Raised once this or `other` is. */
    StopFlag orWhen (const StopFlag& other) const
    {
        auto both = *this;
        both.flags.insert (both.flags.end(), other.flags.begin(), other.flags.end());
        return both;
    }

    /** False for a flag that can never be raised. */
    bool canBeRaised() const { return ! flags.empty(); }

    bool isRaised() const
    {
        for (const auto& flag : flags)
            if (flag->load())
                return true;

        return false;
    }

    /** A flag that is raised already (a module stopping). */
    static StopFlag raised() { return StopFlag (std::make_shared<const std::atomic<bool>> (true)); }

private:
    std::vector<std::shared_ptr<const std::atomic<bool>>> flags;
};
