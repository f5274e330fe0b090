// The engine's script value and the map of them that becomes one script table (the
// event payload). Plain data; built on any thread, pushed on the main thread.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace engine {

class Ref;
class ScriptValue;
using ScriptValueMap = std::map<std::string, ScriptValue>;

class ScriptValue {
public:
    enum class Type { Integer, Float, Boolean, String, Object, Map };

    ScriptValue() : _type(Type::Integer) {}
    ScriptValue(int v) : _type(Type::Integer), _int(v) {}
    ScriptValue(unsigned int v) : _type(Type::Integer), _int(static_cast<int>(v)) {}
    ScriptValue(float v) : _type(Type::Float), _float(v) {}
    ScriptValue(double v) : _type(Type::Float), _float(static_cast<float>(v)) {}
    ScriptValue(bool v) : _type(Type::Boolean), _bool(v) {}
    ScriptValue(const char* v) : _type(Type::String), _string(v ? v : "") {}
    ScriptValue(const std::string& v) : _type(Type::String), _string(v) {}
    ScriptValue(Ref* object, const char* typeName)
        : _type(Type::Object), _string(typeName ? typeName : ""), _object(object) {}

    // A nested table.
    explicit ScriptValue(const ScriptValueMap& map)
        : _type(Type::Map), _map(std::make_shared<ScriptValueMap>(map)) {}

    Type type() const { return _type; }
    int asInt() const { return _int; }
    float asFloat() const { return _float; }
    bool asBool() const { return _bool; }
    const std::string& asString() const { return _string; }
    Ref* asObject() const { return _object; }
    const std::string& objectType() const { return _string; }
    const ScriptValueMap& asMap() const { return *_map; }

private:
    Type _type;
    int _int = 0;
    float _float = 0.0f;
    bool _bool = false;
    std::string _string;  // the text, or the type name of an object
    Ref* _object = nullptr;
    std::shared_ptr<const ScriptValueMap> _map;
};

}  // namespace engine
