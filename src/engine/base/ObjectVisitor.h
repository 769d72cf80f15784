#pragma once

namespace calyx {

class __String;
class __Array;
class __Dictionary;

// Receives the legacy container objects by their kind (double dispatch through
// their accept). The default operations do nothing.
class ObjectVisitor {
public:
    virtual ~ObjectVisitor() = default;
    virtual void visit(const __String* /*value*/) { }
    virtual void visit(const __Array* /*value*/) { }
    virtual void visit(const __Dictionary* /*value*/) { }
};

} // namespace calyx
