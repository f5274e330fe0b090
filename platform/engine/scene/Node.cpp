// Scene-graph node. Children are retained by their parent; the parent pointer is weak.
// Main thread only.
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/renderer/Affine.h"
#include "engine/scene/ActionManager.h"

namespace engine {

namespace {
// Keeps a tree of retained children and passes enter, exit, cleanup and drawing down it. A node's
// updates and actions live in the director's scheduler and action manager, filed under the node's
// pointer: onEnter resumes them, onExit pauses them and cleanup removes them. Removing a child
// runs exit, cleanup and release in that order. The drawing walk multiplies transforms from parent
// to child and lets each visible node queue its own triangles through draw().
const char* const kUpdateKey = "__node_update";
const char* const kScriptUpdateKey = "__node_script_update";
}  // namespace

Node* Node::create() {
    Node* node = new Node();
    node->autorelease();
    return node;
}

Node::Node() = default;

Node::~Node() {
    // The scheduled lambdas hold a raw this, so they must go before the node does. Actions need no
    // such step: their manager retains the target, so a node with a running action is not
    // destroyed.
    getScheduler()->unscheduleAllForTarget(this);
    for (Node* child : _children) {
        child->_parent = nullptr;
        child->release();
    }
}

Scheduler* Node::getScheduler() const { return Director::getInstance()->getScheduler(); }

ActionManager* Node::getActionManager() const { return Director::getInstance()->getActionManager(); }

Action* Node::runAction(Action* action) {
    getActionManager()->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions() { getActionManager()->removeAllActionsFromTarget(this); }

size_t Node::getNumberOfRunningActions() const {
    return getActionManager()->getNumberOfRunningActionsInTarget(this);
}

void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0, child ? child->_tag : -1); }

void Node::addChild(Node* child, int localZOrder) { addChild(child, localZOrder, child ? child->_tag : -1); }

void Node::addChild(Node* child, int localZOrder, int tag) {
    // A child that already has a parent is ignored, not moved: remove it from the old parent
    // first.
    if (!child || child->_parent || child == this) return;
    child->retain();
    child->_localZOrder = localZOrder;
    child->_tag = tag;
    child->_parent = this;
    _children.push_back(child);
    if (_running) child->onEnter();
}

void Node::removeChild(Node* child, bool cleanup) {
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    // The child exits and cleans up while still attached, so its callbacks can reach the parent.
    // The release comes last because it may destroy the child.
    if (child->_running) child->onExit();
    if (cleanup) child->cleanup();
    _children.erase(it);
    child->_parent = nullptr;
    child->release();
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

// The parent's release may be the last one, so a caller that uses this node afterwards needs its
// own reference.
void Node::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeAllChildren() {
    while (!_children.empty()) removeChild(_children.back(), true);
}

Node* Node::getChildByTag(int tag) const {
    for (Node* child : _children)
        if (child->_tag == tag) return child;
    return nullptr;
}

void Node::setPosition(float x, float y) {
    _x = x;
    _y = y;
}

void Node::onEnter() {
    _running = true;
    getScheduler()->resumeTarget(this);
    getActionManager()->resumeTarget(this);
    // Children may be added or removed by a child's onEnter: iterate over a copy.
    std::vector<Node*> children = _children;
    // The whole copy is retained before the first callback, since one child's onEnter may remove a
    // sibling that is still to come.
    for (Node* child : children) child->retain();
    for (Node* child : children) {
        // Skips a child removed meanwhile, and one that addChild has already entered because
        // _running was set above.
        if (child->_parent == this && !child->_running) child->onEnter();
        child->release();
    }
}

void Node::onExit() {
    _running = false;
    getScheduler()->pauseTarget(this);
    getActionManager()->pauseTarget(this);
    std::vector<Node*> children = _children;
    for (Node* child : children) child->retain();
    for (Node* child : children) {
        if (child->_running) child->onExit();
        child->release();
    }
}

void Node::cleanup() {
    getScheduler()->unscheduleAllForTarget(this);
    _updateScheduled = false;
    stopAllActions();
    for (Node* child : _children) child->cleanup();
}

void Node::scheduleUpdate() {
    _updateScheduled = true;
    getScheduler()->schedule([this](float dt) { update(dt); }, this, kUpdateKey, 0.0f, false);
    // Work scheduled before the node enters is paused at once; onEnter resumes it.
    if (!_running) getScheduler()->pauseTarget(this);
}

void Node::unscheduleUpdate() {
    _updateScheduled = false;
    getScheduler()->unschedule(kUpdateKey, this);
}

void Node::update(float) {}

void Node::scheduleUpdateWithScript(ScriptHandler handler) {
    // Drops the earlier handler and its schedule entry, so one script handler at a time runs under
    // this key.
    unscheduleScriptUpdate();
    _scriptUpdateHandler = std::move(handler);
    getScheduler()->schedule([this](float dt) { _scriptUpdateHandler.call({dt}); }, this, kScriptUpdateKey,
                             0.0f, false);
    if (!_running) getScheduler()->pauseTarget(this);
}

void Node::unscheduleScriptUpdate() {
    getScheduler()->unschedule(kScriptUpdateKey, this);
    _scriptUpdateHandler.reset();
}

void Node::visit() {
    if (!_visible) return;
    for (Node* child : _children) child->visit();
}

Affine Node::getNodeToParentTransform() const { return Affine::fromNode(_x, _y, _rotation, _scaleX, _scaleY); }

void Node::visit(Renderer& renderer, const Affine& parentTransform) {
    if (!_visible) return;
    Affine transform = parentTransform * getNodeToParentTransform();
    // Drawing adds and removes no children; the order is settled per frame, so that a
    // changed local Z shows at once.
    std::vector<Node*> children = _children;
    // Children added with local Z 1, -1, 0, -1 draw as both -1 in order of adding, then this node,
    // then 0, then 1.
    std::stable_sort(children.begin(), children.end(),
                     [](const Node* x, const Node* y) { return x->_localZOrder < y->_localZOrder; });
    size_t i = 0;
    for (; i < children.size() && children[i]->_localZOrder < 0; ++i) children[i]->visit(renderer, transform);
    draw(renderer, transform);
    for (; i < children.size(); ++i) children[i]->visit(renderer, transform);
}

void Node::draw(Renderer&, const Affine&) {}

}  // namespace engine
