// Holder of one object pointer and one of its member functions. Calling the holder calls
// the member function on the object. The holder does not own the object. Any thread.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "app/CObject.h"

template <class T, class R, class... Args>
class CMemFun_t {
public:
    using Function = R (T::*)(Args...);

    CMemFun_t() = default;
    CMemFun_t(T* object, Function function) : CMemFun_t(bind(object, function)) {}
    // A member function of a class derived from T.
    template <class U, class = typename std::enable_if<std::is_base_of<T, U>::value && !std::is_same<T, U>::value>::type>
    CMemFun_t(U* object, R (U::*function)(Args...)) : CMemFun_t(bind(object, function)) {}

    // A member function of any class, called on `object` with its own type: the holder
    // keeps the pair behind a typed call, so nothing is converted to T's forms.
    template <class U>
    static CMemFun_t bind(U* object, R (U::*function)(Args...)) {
        CMemFun_t holder;
        if (object && function) {
            holder.m_call = [object, function](Args... args) -> R {
                return (object->*function)(std::forward<Args>(args)...);
            };
        }
        return holder;
    }

    R operator()(Args... args) const { return m_call(std::forward<Args>(args)...); }
    bool isSet() const { return static_cast<bool>(m_call); }

private:
    std::function<R(Args...)> m_call;  // holds the object pointer, not the object
};

// The native handler type: one text in, an integer out.
using NativeHandler = CMemFun_t<CObject, int, const std::string&>;
