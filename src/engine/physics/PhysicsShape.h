#pragma once

#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

#include <cstdint>
#include <vector>

struct cpBody;
struct cpShape;

namespace calyx {

class PhysicsBody;
class PhysicsShape;

// The material of a shape: density (mass per unit of area), restitution
// (the elasticity of its collisions) and friction.
struct PhysicsMaterial {
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    PhysicsMaterial() = default;
    PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity)
        , restitution(aRestitution)
        , friction(aFriction)
    {
    }
};

// The Chipmunk shapes of one engine shape and the Chipmunk body they hang on.
// Shapes without an engine body hang on one static body shared by the whole
// program; such shapes never enter a space. Each Chipmunk shape's user data
// points back at its holder, which is how contacts find the engine shape.
class PhysicsShapeHolder {
public:
    explicit PhysicsShapeHolder(PhysicsShape* owner);
    // Frees every Chipmunk shape; they must have left their space.
    ~PhysicsShapeHolder();
    PhysicsShapeHolder(const PhysicsShapeHolder&) = delete;
    PhysicsShapeHolder& operator=(const PhysicsShapeHolder&) = delete;

    // The static body shared by shapes that have no engine body.
    static cpBody* sharedStaticBody();
    // The holder a Chipmunk shape belongs to, or null.
    static PhysicsShapeHolder* fromShape(const cpShape* shape);

    // Moves every shape to the Chipmunk body (the shared static body for
    // null). A shape that is in a space cannot move: logged and left.
    void setBody(cpBody* body);
    // Takes ownership of the shape (null is ignored).
    void add(cpShape* shape);

    const std::vector<cpShape*>& shapes() const { return _shapes; }
    PhysicsShape* owner() const { return _owner; }
    cpBody* body() const { return _body; }

private:
    std::vector<cpShape*> _shapes;
    PhysicsShape* _owner;
    cpBody* _body;
};

// Collision geometry of a body: its area, mass and moment, its material,
// its collision masks and group, and a scale applied to its geometry when its
// body next updates. Shapes keep their unscaled geometry, so scaling to 0 and
// back restores it exactly. Main thread only.
class PhysicsShape : public Ref {
public:
    enum class Kind : int { UNKNOWN = 0, CIRCLE = 1, POLYGON = 3 };

    Kind getKind() const { return _kind; }
    PhysicsBody* getBody() const { return _body; }
    float getArea() const { return _area; }
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    float getDensity() const { return _material.density; }
    float getRestitution() const { return _material.restitution; }
    float getFriction() const { return _material.friction; }
    const PhysicsMaterial& getMaterial() const { return _material; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }

    // Negative values are ignored. On a body the body's mass follows.
    void setMass(float mass);
    // Negative values are ignored; infinity makes the mass infinite,
    // otherwise the mass becomes density × area when the area is positive.
    void setDensity(float density);
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setMaterial(const PhysicsMaterial& material);

    // Moves the shape to the body (null: to no body). The former body
    // forgets it and gives back its mass and moment.
    void setBody(PhysicsBody* body);

    // Contacts: a pair is reported when each shape's category meets the
    // other's contact-test mask; it collides when each category meets the
    // other's collision mask, unless both share a non-zero group (a positive
    // group always collides, a negative one never).
    uint32_t getCategoryBitmask() const { return _categoryBitmask; }
    void setCategoryBitmask(uint32_t mask) { _categoryBitmask = mask; }
    uint32_t getCollisionBitmask() const { return _collisionBitmask; }
    void setCollisionBitmask(uint32_t mask) { _collisionBitmask = mask; }
    uint32_t getContactTestBitmask() const { return _contactTestBitmask; }
    void setContactTestBitmask(uint32_t mask) { _contactTestBitmask = mask; }
    int getGroup() const { return _group; }
    void setGroup(int group) { _group = group; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    virtual float computeMoment() const;
    virtual Vec2 getOffset() const;
    virtual Vec2 getCenter() const;
    virtual float computeArea() const;
    // The scale takes effect at the body's next update.
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    // Applies a pending scale.
    virtual void update(float delta);

    PhysicsShapeHolder* getHolder() const { return _holder; }

protected:
    friend class PhysicsBody;

    PhysicsShape() = default;
    ~PhysicsShape() override = 0;

    // Creates the holder; false when it cannot be allocated.
    bool init(Kind kind);
    // Area, mass and moment from the geometry and the material, then the
    // material itself: the common end of the kinds' init.
    void initMassFromMaterial(const PhysicsMaterial& material);
    // Writes the restitution into every Chipmunk shape.
    void writeElasticity();

    PhysicsBody* _body = nullptr;
    PhysicsShapeHolder* _holder = nullptr;
    Kind _kind = Kind::UNKNOWN;
    float _area = 0.0f;
    float _mass = 0.0f;
    float _moment = 0.0f;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _pendingScaleX = 1.0f;
    float _pendingScaleY = 1.0f;
    bool _scaleDirty = false;
    PhysicsMaterial _material;
    int _tag = 0;
    uint32_t _categoryBitmask = 0xFFFFFFFFu;
    uint32_t _collisionBitmask = 0xFFFFFFFFu;
    uint32_t _contactTestBitmask = 0;
    int _group = 0;
};

// A circle of a radius around an offset from the body's centre. Circles
// scale uniformly, by the X factor.
class PhysicsShapeCircle : public PhysicsShape {
public:
    // Autoreleased; null when the radius is not positive or allocation fails.
    static PhysicsShapeCircle* create(
        float radius, const PhysicsMaterial& material = PhysicsMaterial(), const Vec2& offset = Vec2());

    float getRadius() const;
    float computeMoment() const override;
    Vec2 getOffset() const override;
    float computeArea() const override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void update(float delta) override;

protected:
    bool init(float radius, const PhysicsMaterial& material, const Vec2& offset);

private:
    float _baseRadius = 0.0f;
    Vec2 _baseOffset;
};

// A convex polygon given by its points (counter-clockwise) around an offset.
// Kept in the order given; a mirroring scale reverses the order so that the
// winding stays the same.
class PhysicsShapePolygon : public PhysicsShape {
public:
    // Autoreleased; null for fewer than three points or when allocation fails.
    static PhysicsShapePolygon* create(const Vec2* points, int count,
        const PhysicsMaterial& material = PhysicsMaterial(), const Vec2& offset = Vec2());

    // The current (scaled) vertices, relative to the body.
    std::vector<Vec2> getPoints() const;
    float computeMoment() const override;
    Vec2 getCenter() const override;
    float computeArea() const override;
    void update(float delta) override;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset);

private:
    // Unscaled vertices, offset included.
    std::vector<Vec2> _baseVertices;
};

} // namespace calyx
