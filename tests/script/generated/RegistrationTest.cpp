// The module's one registration: the namespace object it uses or makes, and
// the order in which its classes join it.

#include "BindingsFixture.h"

#include <fstream>
#include <sstream>

namespace calyx::test {
namespace {

// The engine class names of the order file, without comments.
std::vector<std::string> registrationOrder()
{
    std::ifstream in(CALYX_REGISTRATION_ORDER);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string name;
        if (words >> name)
            names.push_back(name);
    }
    return names;
}

class Registration : public BindingsFixture { };

TEST_F(Registration, ClassesJoinTheNamespaceInTheModuleOrder)
{
    const std::vector<std::string> order = registrationOrder();
    ASSERT_GT(order.size(), 200u);
    // The constructors in the order they were defined on "cc", as engine
    // class names (the type registry knows which class each one makes).
    const std::string defined = run(R"(
        var seen = [];
        Object.getOwnPropertyNames(cc).forEach(function (name) {
            var value = cc[name];
            if (typeof value === "function" && value.prototype)
                seen.push(name);
        });
        seen.join(" "))");
    std::vector<std::string> names;
    std::istringstream words(defined);
    for (std::string name; words >> name;)
        names.push_back(name);
    ASSERT_GT(names.size(), 100u) << defined;

    // Each script name registered by the module appears after every name
    // the order file puts before it. Script names differ from engine names
    // for a few classes; the rest are the same.
    const std::map<std::string, std::string> scriptNames = { { "__LayerRGBA", "LayerRGBA" },
        { "__NodeRGBA", "NodeRGBA" }, { "CallFunc", "_CallFunc" }, { "CallFuncN", "CallFunc" },
        { "SAXParser", "PlistParser" }, { "SimpleAudioEngine", "AudioEngine" }, { "GLProgramCache", "ShaderCache" } };
    std::vector<size_t> positions;
    for (const std::string& engineName : order) {
        auto renamed = scriptNames.find(engineName);
        const std::string& scriptName = renamed == scriptNames.end() ? engineName : renamed->second;
        auto at = std::find(names.begin(), names.end(), scriptName);
        if (at != names.end())
            positions.push_back(static_cast<size_t>(at - names.begin()));
    }
    ASSERT_GT(positions.size(), 150u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));

    // Subclass prototypes reach their parents' through the registry.
    EXPECT_EQ(run("Object.getPrototypeOf(cc.Scene.prototype) === cc.Node.prototype && "
                  "Object.getPrototypeOf(cc.LayerColor.prototype) === cc.Layer.prototype"),
        "true");
}

TEST_F(Registration, AnExistingNamespaceKeepsItsOtherProperties)
{
    JS::RootedObject global(cx(), host->getGlobal());
    JSAutoRealm realm(cx(), global);
    // A second registration over the live "cc" keeps what a script put there.
    EXPECT_EQ(run("cc.gameValue = 41; typeof cc.Node"), "function");
    js_calyx_register_all(cx(), global);
    EXPECT_EQ(run("cc.gameValue + 1"), "42");
    // Without "cc" the registration makes it.
    EXPECT_EQ(run("delete this.cc; typeof this.cc"), "undefined");
    js_calyx_register_all(cx(), global);
    EXPECT_EQ(run("typeof cc.Sprite + ' ' + (Object.getPrototypeOf(cc) === Object.prototype)"), "function true");
}

} // namespace
} // namespace calyx::test
