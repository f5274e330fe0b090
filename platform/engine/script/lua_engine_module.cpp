// Script functions of the engine's own classes, module `engine`. Thin wrappers: read the
// arguments with the shared conventions, call one engine operation, push the results.
// Main thread only.
#include "engine/script/lua_engine_module.h"

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/scene/ActionInterval.h"
#include "engine/scene/Node.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaArgs.h"

// The engine's plain singletons, by their script type names.
VALDOR_SCRIPT_TYPE(engine::Director, "engine.Director");
// The type string must match the one registerEngineModule declares the class under.
VALDOR_SCRIPT_TYPE(engine::FileUtils, "engine.FileUtils");
VALDOR_SCRIPT_TYPE(engine::UserDefault, "engine.UserDefault");

namespace engine {

using namespace lua;

namespace {

// Ref
int Ref_retain(lua_State* L) {
    // A self that does not resolve is null, and the call then does nothing. The returned number
    // tells Lua how many results were pushed, here none. Each retain by a script needs its own
    // release, as the class is registered without a collector that could do it.
    if (Ref* self = toObject<Ref>(L, 1)) self->retain();
    return 0;
}
int Ref_release(lua_State* L) {
    // If this drops the last reference, the object's death reaches LuaStack::forgetObject through
    // the hook that LuaEngine sets, and its script object turns to a null one. Nothing may use
    // self after this call.
    if (Ref* self = toObject<Ref>(L, 1)) self->release();
    return 0;
}
int Ref_getReferenceCount(lua_State* L) {
    Ref* self = toObject<Ref>(L, 1);
    pushInt(L, self ? self->getReferenceCount() : 0);
    return 1;
}

// Node
int Node_create(lua_State* L) {
    // Reads no argument, so engine.Node:create() and engine.Node.create() do the same.
    pushObject(L, Node::create(), "engine.Node");
    return 1;
}
int Node_addChild(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    Node* child = toObject<Node>(L, 2);
    if (!self) return 0;
    // Picks the overload by argument count, with the node itself as argument 1:
    // node:addChild(child, 5) has a top of 3 and passes 5 alone, node:addChild(child, 5, 7) has 4
    // and passes both. A nil that is written out counts as well.
    if (lua_gettop(L) >= 4)
        self->addChild(child, toInt(L, 3), toInt(L, 4));
    else if (lua_gettop(L) >= 3)
        self->addChild(child, toInt(L, 3));
    else
        self->addChild(child);
    return 0;
}
int Node_removeFromParent(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->removeFromParent();
    return 0;
}
int Node_removeAllChildren(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->removeAllChildren();
    return 0;
}
int Node_getChildrenCount(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushInt(L, self ? static_cast<long long>(self->getChildrenCount()) : 0);
    return 1;
}
int Node_getParent(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushObject(L, self ? self->getParent() : nullptr, "engine.Node");
    return 1;
}
int Node_setPosition(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->setPosition(toFloat(L, 2), toFloat(L, 3));
    return 0;
}
int Node_getPositionX(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushNumber(L, self ? self->getPositionX() : 0.0);
    return 1;
}
int Node_getPositionY(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushNumber(L, self ? self->getPositionY() : 0.0);
    return 1;
}
int Node_setScale(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->setScale(toFloat(L, 2));
    return 0;
}
int Node_setRotation(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->setRotation(toFloat(L, 2));
    return 0;
}
int Node_setLocalZOrder(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->setLocalZOrder(toInt(L, 2));
    return 0;
}
int Node_setVisible(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->setVisible(toBool(L, 2));
    return 0;
}
int Node_isVisible(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushBool(L, self && self->isVisible());
    return 1;
}
int Node_setTag(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->setTag(toInt(L, 2));
    return 0;
}
int Node_getTag(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushInt(L, self ? self->getTag() : 0);
    return 1;
}
int Node_isRunning(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushBool(L, self && self->isRunning());
    return 1;
}
int Node_scheduleUpdate(lua_State* L) {
    // toHandler runs only when there is a node, so a call without one makes no handler. The result
    // goes straight to the node; this wrapper keeps nothing of it.
    if (Node* self = toObject<Node>(L, 1)) self->scheduleUpdateWithScript(toHandler(L, 2));
    return 0;
}
int Node_unscheduleUpdate(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->unscheduleScriptUpdate();
    return 0;
}

// The one type test outside overload dispatch: anything but an action would be stepped
// through a wrong virtual table, so it is refused with a log line.
int Node_runAction(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    if (!self) return 0;
    // Must come before toObject<Action> makes a pointer of the value. The test names
    // ActionInterval, the one action class that registerEngineModule declares, because Action
    // itself has no script type there.
    if (!isObjectOf(L, 2, "engine.ActionInterval")) {
        engine::log("Node.runAction: argument 2 is not an action");
        return 0;
    }
    self->runAction(toObject<Action>(L, 2));
    return 0;
}
int Node_stopAllActions(lua_State* L) {
    if (Node* self = toObject<Node>(L, 1)) self->stopAllActions();
    return 0;
}
int Node_getNumberOfRunningActions(lua_State* L) {
    Node* self = toObject<Node>(L, 1);
    pushInt(L, self ? static_cast<long long>(self->getNumberOfRunningActions()) : 0);
    return 1;
}

// ActionInterval
int ActionInterval_getDuration(lua_State* L) {
    auto* self = toObject<ActionInterval>(L, 1);
    pushNumber(L, self ? self->getDuration() : 0.0);
    return 1;
}
int ActionInterval_getElapsed(lua_State* L) {
    auto* self = toObject<ActionInterval>(L, 1);
    pushNumber(L, self ? self->getElapsed() : 0.0);
    return 1;
}
int ActionInterval_isDone(lua_State* L) {
    auto* self = toObject<ActionInterval>(L, 1);
    pushBool(L, self && self->isDone());
    return 1;
}
int ActionInterval_clone(lua_State* L) {
    auto* self = toObject<ActionInterval>(L, 1);
    // Pushed under the type name that Node_runAction tests for, so a script can run the copy;
    // reverse does the same with its result.
    pushObject(L, self ? self->clone() : nullptr, "engine.ActionInterval");
    return 1;
}
int ActionInterval_reverse(lua_State* L) {
    auto* self = toObject<ActionInterval>(L, 1);
    pushObject(L, self ? self->reverse() : nullptr, "engine.ActionInterval");
    return 1;
}

// ProgressTimer
int ProgressTimer_create(lua_State* L) {
    // The class has engine.Node as its base, so a timer also answers to the node functions, and
    // this create hides the one it would inherit.
    pushObject(L, ProgressTimer::create(), "engine.ProgressTimer");
    return 1;
}
int ProgressTimer_setPercentage(lua_State* L) {
    if (auto* self = toObject<ProgressTimer>(L, 1)) self->setPercentage(toFloat(L, 2));
    return 0;
}
int ProgressTimer_setBarSize(lua_State* L) {
    if (auto* self = toObject<ProgressTimer>(L, 1)) self->setBarSize(toFloat(L, 2), toFloat(L, 3));
    return 0;
}
int ProgressTimer_setBarColor(lua_State* L) {
    // Argument 5 falls back to 1.0: bar:setBarColor(1, 0.5, 0) passes 1, 0.5, 0 and 1.
    if (auto* self = toObject<ProgressTimer>(L, 1))
        self->setBarColor(toFloat(L, 2), toFloat(L, 3), toFloat(L, 4), toFloat(L, 5, 1.0f));
    return 0;
}
int ProgressTimer_getPercentage(lua_State* L) {
    auto* self = toObject<ProgressTimer>(L, 1);
    pushNumber(L, self ? self->getPercentage() : 0.0);
    return 1;
}

// Scene
int Scene_create(lua_State* L) {
    // Without a create of its own, the class would fall back to Node's, and engine.Scene:create()
    // would give a plain node.
    pushObject(L, Scene::create(), "engine.Scene");
    return 1;
}

// Director
int Director_getInstance(lua_State* L) {
    // The Director is declared without the Ref base, so it goes through pushUserType and not
    // pushObject. In engine.Director:getInstance() argument 1 is the class table, which is not
    // read.
    pushUserType(L, Director::getInstance());
    return 1;
}
int Director_runWithScene(lua_State* L) {
    if (auto* self = toObject<Director>(L, 1)) self->runWithScene(toObject<Scene>(L, 2));
    return 0;
}
int Director_getRunningScene(lua_State* L) {
    auto* self = toObject<Director>(L, 1);
    pushObject(L, self ? self->getRunningScene() : nullptr, "engine.Scene");
    return 1;
}
int Director_getAnimationInterval(lua_State* L) {
    auto* self = toObject<Director>(L, 1);
    pushNumber(L, self ? self->getAnimationInterval() : 0.0);
    return 1;
}
int Director_getTotalFrames(lua_State* L) {
    auto* self = toObject<Director>(L, 1);
    pushInt(L, self ? self->getTotalFrames() : 0);
    return 1;
}
int Director_getScheduler(lua_State* L) {
    auto* self = toObject<Director>(L, 1);
    pushObject(L, self ? self->getScheduler() : nullptr, "engine.Scheduler");
    return 1;
}

// Scheduler
int Scheduler_scheduleScriptFunc(lua_State* L) {
    auto* self = toObject<Scheduler>(L, 1);
    // Argument 2 is the function, 3 a number and 4 a boolean. They are read only when there is a
    // scheduler, so a call without one makes no handler and returns 0. A script keeps the id to
    // pass it to unscheduleScriptEntry.
    unsigned int id = self ? self->scheduleScriptFunc(toHandler(L, 2), toFloat(L, 3), toBool(L, 4)) : 0;
    pushInt(L, id);
    return 1;
}
int Scheduler_unscheduleScriptEntry(lua_State* L) {
    if (auto* self = toObject<Scheduler>(L, 1)) self->unscheduleScriptEntry(toUInt(L, 2));
    return 0;
}

// FileUtils
int FileUtils_getInstance(lua_State* L) {
    pushUserType(L, FileUtils::getInstance());
    return 1;
}
int FileUtils_getWritablePath(lua_State* L) {
    auto* self = toObject<FileUtils>(L, 1);
    pushString(L, self ? self->getWritablePath() : std::string());
    return 1;
}
int FileUtils_isFileExist(lua_State* L) {
    auto* self = toObject<FileUtils>(L, 1);
    pushBool(L, self && self->isFileExist(toString(L, 2)));
    return 1;
}
int FileUtils_fullPathForFilename(lua_State* L) {
    auto* self = toObject<FileUtils>(L, 1);
    // An empty result also stands for a file that was not found; searchPathLoader in the script
    // stack reads it that way.
    pushString(L, self ? self->fullPathForFilename(toString(L, 2)) : std::string());
    return 1;
}
int FileUtils_getStringFromFile(lua_State* L) {
    auto* self = toObject<FileUtils>(L, 1);
    pushString(L, self ? self->getStringFromFile(toString(L, 2)) : std::string());
    return 1;
}
int FileUtils_getSearchPaths(lua_State* L) {
    auto* self = toObject<FileUtils>(L, 1);
    // Made before self is tested, so the caller gets a table it can loop over in either case;
    // without a self it is empty.
    lua_newtable(L);
    if (!self) return 1;
    int i = 0;
    for (const auto& path : self->getSearchPaths()) {
        pushString(L, path);
        // Counts before it stores, since Lua arrays start at 1: the first path goes to [1].
        // lua_rawseti pops the string, which leaves the table on top for the next path and for the
        // return.
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}
int FileUtils_addSearchPath(lua_State* L) {
    if (auto* self = toObject<FileUtils>(L, 1)) self->addSearchPath(toString(L, 2), toBool(L, 3));
    return 0;
}

// UserDefault
int UserDefault_getInstance(lua_State* L) {
    pushUserType(L, UserDefault::getInstance());
    return 1;
}
int UserDefault_getIntegerForKey(lua_State* L) {
    auto* self = toObject<UserDefault>(L, 1);
    // Argument 3 goes to UserDefault along with the key. Without a self it is not looked at: a
    // call with "level" and 5 then gives 0, not 5. The boolean and string getters follow the same
    // rule with false and an empty string.
    pushInt(L, self ? self->getIntegerForKey(toCString(L, 2), toInt(L, 3)) : 0);
    return 1;
}
int UserDefault_setIntegerForKey(lua_State* L) {
    if (auto* self = toObject<UserDefault>(L, 1)) self->setIntegerForKey(toCString(L, 2), toInt(L, 3));
    return 0;
}
int UserDefault_getBoolForKey(lua_State* L) {
    auto* self = toObject<UserDefault>(L, 1);
    pushBool(L, self && self->getBoolForKey(toCString(L, 2), toBool(L, 3)));
    return 1;
}
int UserDefault_setBoolForKey(lua_State* L) {
    if (auto* self = toObject<UserDefault>(L, 1)) self->setBoolForKey(toCString(L, 2), toBool(L, 3));
    return 0;
}
int UserDefault_getStringForKey(lua_State* L) {
    auto* self = toObject<UserDefault>(L, 1);
    pushString(L, self ? self->getStringForKey(toCString(L, 2), toString(L, 3)) : std::string());
    return 1;
}
int UserDefault_setStringForKey(lua_State* L) {
    if (auto* self = toObject<UserDefault>(L, 1)) self->setStringForKey(toCString(L, 2), toString(L, 3));
    return 0;
}
int UserDefault_flush(lua_State* L) {
    auto* self = toObject<UserDefault>(L, 1);
    pushBool(L, self && self->flush());
    return 1;
}

// One row of a class's function list. It holds bare pointers; registerEngineModule fills it with
// string literals and functions of this file, which outlive the call.
struct Function {
    const char* name;
    lua_CFunction function;
};

// Declares one class inside the module that is open at the call. tolua_beginmodule makes the class
// table the current one, tolua_function writes into it, and tolua_endmodule goes back to the
// enclosing module, so the pair must stay balanced. An empty base means none. A named base must be
// declared already, because tolua++ copies its list of ancestors at this point.
void registerClass(lua_State* L, const char* name, const char* type, const char* base,
                   std::initializer_list<Function> functions) {
    // The null is the collector: the class names no C function to destroy an object when Lua
    // collects its userdata.
    tolua_cclass(L, name, type, base, nullptr);
    tolua_beginmodule(L, name);
    for (const Function& f : functions) tolua_function(L, f.name, f.function);
    tolua_endmodule(L);
}

}  // namespace

// Works in a fixed order: make the types, open the module, declare the classes. LuaStack's
// constructor calls it after tolua_open, which sets up the tables tolua++ works with. A new
// wrapper must be listed here before a script can call it; a new class also needs its type string
// in the first list.
void registerEngineModule(lua_State* L) {
    // The types come before any class, since tolua_cclass looks up the metatables that
    // tolua_usertype makes for a class and its base.
    for (const char* type : {"engine.Ref", "engine.Node", "engine.Scene", "engine.Director",
                             "engine.Scheduler", "engine.FileUtils", "engine.UserDefault",
                             "engine.ActionInterval", "engine.HttpRequest", "engine.ProgressTimer"})
        tolua_usertype(L, type);
    // A null name stands for the global table, so the module opened inside it becomes the global
    // engine, and its classes engine.Node, engine.Scene and so on.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "engine", 0);
    tolua_beginmodule(L, "engine");
    registerClass(L, "Ref", "engine.Ref", "",
                  {{"retain", Ref_retain}, {"release", Ref_release}, {"getReferenceCount", Ref_getReferenceCount}});
    // Stands after Ref and before Scene and ProgressTimer, so that each base is complete when a
    // class names it. Nodes get retain and release through the base and need no entries for them.
    registerClass(L, "Node", "engine.Node", "engine.Ref",
                  {{"create", Node_create},
                   {"addChild", Node_addChild},
                   {"removeFromParent", Node_removeFromParent},
                   {"removeAllChildren", Node_removeAllChildren},
                   {"getChildrenCount", Node_getChildrenCount},
                   {"getParent", Node_getParent},
                   {"setPosition", Node_setPosition},
                   {"getPositionX", Node_getPositionX},
                   {"getPositionY", Node_getPositionY},
                   {"setScale", Node_setScale},
                   {"setRotation", Node_setRotation},
                   {"setLocalZOrder", Node_setLocalZOrder},
                   {"setVisible", Node_setVisible},
                   {"isVisible", Node_isVisible},
                   {"setTag", Node_setTag},
                   {"getTag", Node_getTag},
                   {"isRunning", Node_isRunning},
                   {"scheduleUpdate", Node_scheduleUpdate},
                   {"unscheduleUpdate", Node_unscheduleUpdate},
                   {"runAction", Node_runAction},
                   {"stopAllActions", Node_stopAllActions},
                   {"getNumberOfRunningActions", Node_getNumberOfRunningActions}});
    registerClass(L, "Scene", "engine.Scene", "engine.Node", {{"create", Scene_create}});
    // The empty base keeps the Director out of the Ref chain, so scripts have no retain or release
    // on it.
    registerClass(L, "Director", "engine.Director", "",
                  {{"getInstance", Director_getInstance},
                   {"runWithScene", Director_runWithScene},
                   {"getRunningScene", Director_getRunningScene},
                   {"getAnimationInterval", Director_getAnimationInterval},
                   {"getTotalFrames", Director_getTotalFrames},
                   {"getScheduler", Director_getScheduler}});
    registerClass(L, "Scheduler", "engine.Scheduler", "engine.Ref",
                  {{"scheduleScriptFunc", Scheduler_scheduleScriptFunc},
                   {"unscheduleScriptEntry", Scheduler_unscheduleScriptEntry}});
    registerClass(L, "FileUtils", "engine.FileUtils", "",
                  {{"getInstance", FileUtils_getInstance},
                   {"getWritablePath", FileUtils_getWritablePath},
                   {"isFileExist", FileUtils_isFileExist},
                   {"fullPathForFilename", FileUtils_fullPathForFilename},
                   {"getStringFromFile", FileUtils_getStringFromFile},
                   {"getSearchPaths", FileUtils_getSearchPaths},
                   {"addSearchPath", FileUtils_addSearchPath}});
    registerClass(L, "UserDefault", "engine.UserDefault", "",
                  {{"getInstance", UserDefault_getInstance},
                   {"getIntegerForKey", UserDefault_getIntegerForKey},
                   {"setIntegerForKey", UserDefault_setIntegerForKey},
                   {"getBoolForKey", UserDefault_getBoolForKey},
                   {"setBoolForKey", UserDefault_setBoolForKey},
                   {"getStringForKey", UserDefault_getStringForKey},
                   {"setStringForKey", UserDefault_setStringForKey},
                   {"flush", UserDefault_flush}});
    // There is no create in this list: clone and reverse need an action the script already has, so
    // this module gives it no way to make a first one.
    registerClass(L, "ActionInterval", "engine.ActionInterval", "engine.Ref",
                  {{"getDuration", ActionInterval_getDuration},
                   {"getElapsed", ActionInterval_getElapsed},
                   {"isDone", ActionInterval_isDone},
                   {"clone", ActionInterval_clone},
                   {"reverse", ActionInterval_reverse}});
    registerClass(L, "ProgressTimer", "engine.ProgressTimer", "engine.Node",
                  {{"create", ProgressTimer_create},
                   {"setPercentage", ProgressTimer_setPercentage},
                   {"setBarSize", ProgressTimer_setBarSize},
                   {"setBarColor", ProgressTimer_setBarColor},
                   {"getPercentage", ProgressTimer_getPercentage}});
    // The HTTP request type is bare: declared, with no functions and no base.
    tolua_endmodule(L);
    // Closes the global table, after the line above has closed engine: the reverse of the order
    // they were opened in, which leaves the Lua stack as it was at the call.
    tolua_endmodule(L);
}

}  // namespace engine
