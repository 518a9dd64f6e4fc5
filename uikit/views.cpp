// UIView and UIWindow.
//
// A view keeps its geometry as the platform does: a centre in the
// superview's coordinates and bounds in its own. The frame is derived from
// the two, so setting the frame moves the centre and resizes the bounds
// (keeping their origin), and setting the bounds keeps the centre, the frame
// growing or shrinking about it.
#include "uikit/foundation_gnustep.h"
#include "uikit/internal.h"
#include "uikit/standin.h"

using objcpp::adopt;
using objcpp::as;
using objcpp::isKindOf;
using objcpp::toId;

namespace uikit {

namespace {

// UIView's instance variables.
IvarSlot<CGPoint> gCenter{"_center"};
IvarSlot<CGRect> gBounds{"_bounds"};
IvarSlot<objcpp::Bool> gHidden{"_hidden"};
// The superview does not own its place in the tree: it owns its subviews, and
// clears their back references when it goes.
IvarSlot<id> gSuperview{"_superview"};
// NSMutableArray of the subviews, back to front; made on the first addition.
StrongSlot gSubviews{"_subviews"};

// UIWindow's.
StrongSlot gRootViewController{"_rootViewController"};

CGRect frameOf(id view) {
  CGPoint const center = gCenter.in(view);
  CGSize const size = gBounds.in(view).size;
  return CGRect{{center.x - size.width / 2, center.y - size.height / 2}, size};
}

void storeFrame(id view, CGRect frame) {
  gCenter.in(view) = CGPoint{frame.origin.x + frame.size.width / 2,
                             frame.origin.y + frame.size.height / 2};
  gBounds.in(view).size = frame.size;
}

ns::MutableArray* subviewList(id view) { return as<ns::MutableArray>(gSubviews.get(view)); }

// Takes `view` out of its superview's subviews, if it has a superview.
void detachFromSuperview(id view) {
  id const superview = gSuperview.in(view);
  if (superview == nullptr) return;
  // The back reference goes first: the removal may release the last
  // reference to the view.
  gSuperview.in(view) = nullptr;
  subviewList(superview)->removeObjectIdenticalTo(view);
}

bool isSelfOrAncestor(id candidate, id view) {
  for (id v = view; v != nullptr; v = gSuperview.in(v)) {
    if (v == candidate) return true;
  }
  return false;
}

// -initWithFrame:
id initWithFrame(id self, SEL, CGRect frame) {
  self = objcpp::sendSuper<id>(self, UIView::objcClass(), sel::init);
  if (self != nullptr) {
    gBounds.in(self) = CGRect{{0, 0}, {0, 0}};
    storeFrame(self, frame);
  }
  return self;
}

// -init: a view with an empty frame, made through the designated initialiser
// so that a subclass's initWithFrame: runs.
id initView(id self, SEL) { return objcpp::send<id>(self, sel::initWithFrame, CGRect{}); }

CGRect frame(id self, SEL) { return frameOf(self); }
void setFrame(id self, SEL, CGRect frame) { storeFrame(self, frame); }
CGRect bounds(id self, SEL) { return gBounds.in(self); }
void setBounds(id self, SEL, CGRect bounds) { gBounds.in(self) = bounds; }
objcpp::Bool isHidden(id self, SEL) { return gHidden.in(self); }
void setHidden(id self, SEL, objcpp::Bool hidden) { gHidden.in(self) = hidden; }
id superview(id self, SEL) { return gSuperview.in(self); }

// -addSubview: puts `view` in front of the other subviews, taking it from
// the superview it had (itself included). A view cannot hold itself or one
// of its ancestors; that, nil and objects that are no views are refused.
void addSubview(id self, SEL, id view) {
  if (!isKindOf(view, UIView::objcClass()) || isSelfOrAncestor(view, self)) return;
  auto const keep = objcpp::retain(view);
  detachFromSuperview(view);
  if (subviewList(self) == nullptr) {
    gSubviews.set(self, adopt(NSMutableArray::alloc()->init()).get());
  }
  subviewList(self)->addObject(view);
  gSuperview.in(view) = self;
}

// -subviews: a new array, so that changes to the tree do not show in it.
id subviews(id self, SEL) {
  ns::MutableArray* const list = subviewList(self);
  id const copy = list != nullptr ? toId(list->copy())
                                  : toId(adopt(NSMutableArray::alloc()->init()).leak());
  return as<ns::Object>(copy)->autorelease();
}

void removeFromSuperview(id self, SEL) { detachFromSuperview(self); }

// -.cxx_destruct: the subviews lose their superview, then their owner.
void destructView(id self, SEL) {
  if (ns::MutableArray* const list = subviewList(self)) {
    for (NSUInteger i = 0; i < list->count(); ++i) gSuperview.in(list->objectAtIndex(i)) = nullptr;
  }
  gSubviews.clear(self);
}

// UIWindow: a window's root view controller's view fills it while the
// window is visible.
void showRootView(id window) {
  auto* const controller = as<UIViewController>(gRootViewController.get(window));
  if (controller == nullptr) return;
  UIView* const view = controller->view();
  if (view == nullptr) return;
  as<View>(toId(view))->setFrame(gBounds.in(window));
  if (gSuperview.in(toId(view)) != window) as<View>(window)->addSubview(view);
}

// -initWithFrame: windows start hidden.
id initWindow(id self, SEL cmd, CGRect frame) {
  self = objcpp::sendSuper<id>(self, UIWindow::objcClass(), cmd, frame);
  if (self != nullptr) gHidden.in(self) = objcpp::Bool{1};
  return self;
}

id rootViewController(id self, SEL) { return gRootViewController.get(self); }

// -setRootViewController: on a visible window the new controller's view
// takes the place of the old one's at once.
void setRootViewController(id self, SEL, id controller) {
  id const previous = gRootViewController.get(self);
  if (controller == previous) return;
  auto const keepPrevious = objcpp::retain(previous);
  gRootViewController.set(self, controller);
  if (gHidden.in(self)) return;
  if (previous != nullptr && as<ViewController>(previous)->isViewLoaded()) {
    id const oldView = toId(as<UIViewController>(previous)->view());
    if (gSuperview.in(oldView) == self) detachFromSuperview(oldView);
  }
  showRootView(self);
}

// -setHidden: a window that comes into view shows its root view.
void setWindowHidden(id self, SEL, objcpp::Bool hidden) {
  gHidden.in(self) = hidden;
  if (!hidden) showRootView(self);
}

void makeKeyAndVisible(id self, SEL) {
  SetKeyWindow(self);
  as<View>(self)->setHidden(false);
}

objcpp::Bool isKeyWindow(id self, SEL) { return objcpp::Bool{KeyWindow() == self}; }

void destructWindow(id self, SEL) {
  WindowGoes(self);
  gRootViewController.clear(self);
}

}  // namespace

void RegisterViewAndWindowClasses() {
  Class const view =
      objcpp::ClassBuilder::forView<UIView>(NSObject::objcClass())
          .ivar<CGPoint>(gCenter.name())
          .ivar<CGRect>(gBounds.name())
          .ivar<objcpp::Bool>(gHidden.name())
          .ivar<UIView*>(gSuperview.name())
          .ivar<NSMutableArray*>(gSubviews.name())
          .method(sel::init, &initView)
          .method(sel::initWithFrame, &initWithFrame)
          .method(sel::frame, &frame)
          .method(sel::setFrame, &setFrame)
          .method(sel::bounds, &bounds)
          .method(sel::setBounds, &setBounds)
          .method(sel::isHidden, &isHidden)
          .method(sel::setHidden, &setHidden)
          .method(sel::superview, &superview)
          .method(sel::subviews, &subviews)
          .method(sel::addSubview, &addSubview)
          .method(sel::removeFromSuperview, &removeFromSuperview)
          .method(sel::cxx_destruct, &destructView)
          .registerClass();
  gCenter.bind(view);
  gBounds.bind(view);
  gHidden.bind(view);
  gSuperview.bind(view);
  gSubviews.bind(view);

  Class const window =
      objcpp::ClassBuilder::forView<UIWindow>(view)
          .ivar<UIViewController*>(gRootViewController.name())
          .method(sel::initWithFrame, &initWindow)
          .method(sel::rootViewController, &rootViewController)
          .method(sel::setRootViewController, &setRootViewController)
          .method(sel::setHidden, &setWindowHidden)
          .method(sel::makeKeyAndVisible, &makeKeyAndVisible)
          .method(sel::isKeyWindow, &isKeyWindow)
          .method(sel::cxx_destruct, &destructWindow)
          .registerClass();
  gRootViewController.bind(window);
}

}  // namespace uikit
