#pragma once

#include <memory>

// A box that holds a weak reference to one object: ref() answers the object while something else keeps it
// alive, and null once it has been destroyed. Lets a collection refer to objects without keeping them.
template<typename T>
class MVWeak
{
public:
    MVWeak() = default;
    explicit MVWeak(const std::shared_ptr<T>& object) : m_ref(object) {}

    static MVWeak ref(const std::shared_ptr<T>& object) { return MVWeak(object); }

    std::shared_ptr<T> ref() const { return m_ref.lock(); }

private:
    std::weak_ptr<T> m_ref;
};

template<typename T>
MVWeak<T> weak(const std::shared_ptr<T>& object)
{
    return MVWeak<T>::ref(object);
}
