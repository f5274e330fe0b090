// The --sdk file and its hand-over to the Java stand-in. Main thread.
#include "PublisherStandIn.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sdk/JavaText.h"

namespace {

const char* const kStandInClass = "com/valdor/publisher/StandIn";
// The order matters: load() stores member i in _user[i], and apply() passes _user[0] to _user[6]
// in that order to succeedWith. All its parameters are strings, so a swap would go unnoticed.
const char* const kUserMembers[7] = {"userId",   "channelUserId", "channelId",  "channelLabel",
                                     "userName", "token",         "productCode"};

using Value = rapidjson::Value;

// Checks that every member of `object` is one of `allowed`.
bool onlyMembers(const Value& object, std::initializer_list<const char*> allowed, const char* where,
                 std::string& error) {
    // Names must match exactly, case included, so a misspelt member is an error instead of being
    // quietly dropped. An empty object passes.
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        bool known = false;
        for (const char* name : allowed) known = known || !strcmp(name, m->name.GetString());
        if (!known) {
            error = std::string("unknown member \"") + m->name.GetString() + "\" in " + where;
            return false;
        }
    }
    return true;
}

bool text(const Value& object, const char* name, std::string& out, std::string& error) {
    auto m = object.FindMember(name);
    // A missing member is not an error: out keeps what it held, which is how the defaults survive.
    if (m == object.MemberEnd()) return true;
    if (!m->value.IsString()) {
        error = std::string("\"") + name + "\" must be a string";
        return false;
    }
    out.assign(m->value.GetString(), m->value.GetStringLength());
    return true;
}

bool seconds(const Value& object, const char* name, long long& millis, std::string& error) {
    auto m = object.FindMember(name);
    if (m == object.MemberEnd()) return true;
    // The negated >= also turns away a NaN, for which the comparison is false.
    if (!m->value.IsNumber() || !(m->value.GetDouble() >= 0) || m->value.GetDouble() > 1e6) {
        error = std::string("\"") + name + "\" must be a number of seconds from 0 to 1000000";
        return false;
    }
    // Rounds to whole milliseconds: 1.5 gives 1500 and 0.0004 gives 0.
    millis = std::llround(m->value.GetDouble() * 1000.0);
    return true;
}

}  // namespace

bool PublisherStandIn::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "can not read " + path;
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string json = bytes.str();
    rapidjson::Document doc;
    if (doc.Parse(json.c_str(), json.size()).HasParseError()) {
        error = path + ": " + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
                std::to_string(doc.GetErrorOffset());
        return false;
    }
    // Puts the path before the reason and returns false, so a failed check can end load() in one
    // statement.
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    std::string why;
    if (!doc.IsObject()) return fail("the answers must be a JSON object");
    if (!onlyMembers(doc, {"login", "answerAfter", "logoutAfter", "exit"}, "the answers", why)) return fail(why);

    auto login = doc.FindMember("login");
    if (login != doc.MemberEnd()) {
        const Value& l = login->value;
        // The type test has to come first, because onlyMembers walks the members of an object. For
        // anything else why is still empty, and that selects the general message.
        if (!l.IsObject() || !onlyMembers(l, {"user", "extra", "failure"}, "\"login\"", why))
            return fail(why.empty() ? "\"login\" must be an object" : why);
        auto user = l.FindMember("user");
        auto failure = l.FindMember("failure");
        // Each side means "missing". They are equal when both members are there or neither is, and
        // both cases are refused.
        if ((user == l.MemberEnd()) == (failure == l.MemberEnd()))
            return fail("\"login\" has either a \"user\" or a \"failure\"");
        if (user != l.MemberEnd()) {
            const Value& u = user->value;
            if (!u.IsObject()) return fail("\"user\" must be an object");
            if (!onlyMembers(u, {kUserMembers[0], kUserMembers[1], kUserMembers[2], kUserMembers[3], kUserMembers[4],
                                 kUserMembers[5], kUserMembers[6]},
                             "\"user\"", why))
                return fail(why);
            for (int i = 0; i < 7; ++i)
                if (!text(u, kUserMembers[i], _user[i], why)) return fail(why);
            if (!text(l, "extra", _extra, why)) return fail(why);
            _succeeds = true;
        } else {
            const Value& f = failure->value;
            if (!f.IsObject() || !onlyMembers(f, {"code", "message"}, "\"failure\"", why))
                return fail(why.empty() ? "\"failure\" must be an object" : why);
            if (!text(f, "code", _failCode, why) || !text(f, "message", _failMessage, why)) return fail(why);
            _succeeds = false;
        }
    }
    // Negative numbers are refused, so the logout delay keeps its default of -1 only when the
    // member is absent.
    if (!seconds(doc, "answerAfter", _answerAfterMs, why) || !seconds(doc, "logoutAfter", _logoutAfterMs, why))
        return fail(why);
    // Preset so that a file without "exit" passes the check below.
    std::string exit = "own-screen";
    if (!text(doc, "exit", exit, why)) return fail(why);
    if (exit != "own-screen" && exit != "quit-now") return fail("\"exit\" is \"own-screen\" or \"quit-now\"");
    _exitOwnScreen = exit == "own-screen";
    // Set only here, after the last check, so a first load that fails leaves apply() with no
    // answers to hand over.
    _loaded = true;
    return true;
}

bool PublisherStandIn::apply(JNIEnv* env, const std::string& appPackage) const {
    jclass cls = env->FindClass(kStandInClass);
    bool ok = cls != nullptr;
    auto call = [&](const char* name, const char* signature, auto... args) {
        // Once a step fails, ok stays false and the later calls look up and invoke nothing. The
        // first Java exception therefore stays pending, ready to be printed at the end.
        jmethodID method = ok ? env->GetStaticMethodID(cls, name, signature) : nullptr;
        if (method) env->CallStaticVoidMethod(cls, method, args...);
        ok = method && !env->ExceptionCheck();
    };
    std::vector<jstring> strings;
    auto str = [&](const std::string& s) {
        // The arguments are built before call() runs, so ok has to be tested here too. Each
        // reference is noted for release at the end.
        strings.push_back(ok && !env->ExceptionCheck() ? JavaText::toJava(env, s.c_str()) : nullptr);
        return strings.back();
    };
    call("setAppPackage", "(Ljava/lang/String;)V", str(appPackage));
    if (_loaded) {
        call("reset", "()V");
        if (_succeeds)
            call("succeedWith",
                 "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                 "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                 str(_user[0]), str(_user[1]), str(_user[2]), str(_user[3]), str(_user[4]), str(_user[5]),
                 str(_user[6]), str(_extra));
        else
            call("failWith", "(Ljava/lang/String;Ljava/lang/String;)V", str(_failCode), str(_failMessage));
        // These values travel as C varargs, which the compiler does not check against the
        // signature, so the casts must give the types it names.
        call("answerAfter", "(J)V", static_cast<jlong>(_answerAfterMs));
        call("logoutAfter", "(J)V", static_cast<jlong>(_logoutAfterMs));
        call("exitWith", "(Z)V", static_cast<jboolean>(_exitOwnScreen));
    }
    if (!ok) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        fprintf(stderr, "valdor-host: the Java part has no SDK stand-in %s\n", kStandInClass);
    }
    for (jstring s : strings)
        if (s) env->DeleteLocalRef(s);
    if (cls) env->DeleteLocalRef(cls);
    return ok;
}
