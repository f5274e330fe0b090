// Holder of one object pointer and one of its member functions. Calling the holder calls
// the member function on the object. The holder does not own the object. Any thread.
#pragma once

#include <string>
#include <type_traits>

#include "app/CObject.h"

template <class T, class R, class... Args>
class CMemFun_t {
public:
    using Function = R (T::*)(Args...);

    CMemFun_t() = default;
    CMemFun_t(T* object, Function function) : m_object(object), m_function(function) {}
    // A member function of a class derived from T.
    template <class U, class = typename std::enable_if<std::is_base_of<T, U>::value && !std::is_same<T, U>::value>::type>
    CMemFun_t(U* object, R (U::*function)(Args...))
        : m_object(object), m_function(static_cast<Function>(function)) {}

    // Stores a member function of a class that does not derive from T by converting the
    // object and member pointers to T's forms; the call runs it on the stored object.
    template <class U>
    static CMemFun_t bind(U* object, R (U::*function)(Args...)) {
        return CMemFun_t(reinterpret_cast<T*>(object), reinterpret_cast<Function>(function));
    }

    R operator()(Args... args) const { return (m_object->*m_function)(args...); }
    bool isSet() const { return m_object && m_function; }

private:
    T* m_object = nullptr;
    Function m_function = nullptr;
};

// The native handler type: one text in, an integer out.
using NativeHandler = CMemFun_t<CObject, int, const std::string&>;
