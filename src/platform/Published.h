#pragma once

#include <QObject>

#include <utility>

// The assignment of a published property: stores the value and notifies at once, also when it
// equals the value already held, so that subscribers hear of every assignment. A signal with an
// argument is handed the new value.
template <typename Object, typename Member, typename Value, typename... Arguments>
void publish(Object& object, Member& member, Value&& value, void (Object::*changed)(Arguments...)) {
    member = std::forward<Value>(value);
    if constexpr (sizeof...(Arguments) == 0)
        Q_EMIT(object.*changed)();
    else
        Q_EMIT(object.*changed)(member);
}
