// Scene-graph node: children (retained), parent (weak), position, visibility, z orders,
// enter/exit and per-frame update through the director's scheduler. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/script/ScriptHandler.h"

namespace engine {

class Action;
class ActionManager;
class Renderer;
class Scheduler;
struct Affine;

class Node : public Ref {
public:
    static Node* create();
    ~Node() override;

    virtual bool init() { return true; }

    void addChild(Node* child);
    void addChild(Node* child, int localZOrder);
    void addChild(Node* child, int localZOrder, int tag);
    void removeChild(Node* child, bool cleanup = true);
    void removeFromParent();
    void removeFromParentAndCleanup(bool cleanup);
    void removeAllChildren();
    const std::vector<Node*>& getChildren() const { return _children; }
    size_t getChildrenCount() const { return _children.size(); }
    Node* getParent() const { return _parent; }
    Node* getChildByTag(int tag) const;

    void setPosition(float x, float y);
    float getPositionX() const { return _x; }
    float getPositionY() const { return _y; }
    void setPositionX(float x) { _x = x; }
    void setPositionY(float y) { _y = y; }
    void setVisible(bool visible) { _visible = visible; }
    bool isVisible() const { return _visible; }
    void setScale(float s) { _scaleX = _scaleY = s; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    void setRotation(float r) { _rotation = r; }
    float getRotation() const { return _rotation; }
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    void setName(const std::string& name) { _name = name; }
    const std::string& getName() const { return _name; }
    void setLocalZOrder(int z) { _localZOrder = z; }
    int getLocalZOrder() const { return _localZOrder; }
    void setGlobalZOrder(float z) { _globalZOrder = z; }
    float getGlobalZOrder() const { return _globalZOrder; }

    virtual void onEnter();
    virtual void onExit();
    // Stops this node's scheduled work and actions (before removal).
    virtual void cleanup();
    bool isRunning() const { return _running; }

    // Native per-frame update: calls update(dt) every frame while running.
    void scheduleUpdate();
    void unscheduleUpdate();
    virtual void update(float dt);
    // Script per-frame update: the handler runs every frame with (node, dt).
    void scheduleUpdateWithScript(ScriptHandler handler);
    void unscheduleScriptUpdate();

    Scheduler* getScheduler() const;

    // Actions run through the director's action manager, which retains this node while any
    // of its actions runs. Actions of a node that is not running wait until it enters.
    Action* runAction(Action* action);
    void stopAllActions();
    size_t getNumberOfRunningActions() const;
    ActionManager* getActionManager() const;

    // The walk of a frame with no renderer: visits children, draws nothing.
    virtual void visit();
    // The walk of a frame that draws: skipped when invisible; otherwise children of
    // negative local Z (in Z order, ties in order of adding), then this node, then the
    // others, each placed by this node's transform on top of `parentTransform`.
    void visit(Renderer& renderer, const Affine& parentTransform);
    // Queues what this node itself shows, placed by `transform`. Nothing by default.
    virtual void draw(Renderer& renderer, const Affine& transform);
    // Position, rotation and scale as one transform into the parent's space.
    Affine getNodeToParentTransform() const;

protected:
    Node();

    std::vector<Node*> _children;
    Node* _parent = nullptr;
    float _x = 0.0f, _y = 0.0f;
    float _scaleX = 1.0f, _scaleY = 1.0f;
    float _rotation = 0.0f;
    bool _visible = true;
    bool _running = false;
    int _tag = -1;
    int _localZOrder = 0;
    float _globalZOrder = 0.0f;
    std::string _name;
    bool _updateScheduled = false;
    ScriptHandler _scriptUpdateHandler;
};

}  // namespace engine
