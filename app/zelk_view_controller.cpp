#include "app/zelk_view_controller.h"

#include "app/page_url.h"
#include "objcpp/class_builder.h"
#include "objcpp/text.h"

using objcpp::adopt;
using objcpp::as;

namespace {

// The field pageUrl: a view of the built-in address, which lives as long as
// the program, so the controller has nothing to give up when it goes.
objcpp::IvarSlot<std::u16string_view> gPageUrl{"pageUrl"};

// -init: the constructor. The field is set before UIViewController's init
// runs, so that it is in place for anything that init calls.
id construct(id self, SEL cmd) {
  gPageUrl.in(self) = zelk::BuiltInPageUrl;
  return objcpp::sendSuper<id>(self, ZelkViewController::objcClass(), cmd);
}

// -viewDidLoad: a web view the size of the view, loading the page.
void viewDidLoad(id self, SEL cmd) {
  objcpp::sendSuper(self, ZelkViewController::objcClass(), cmd);
  auto* controller = as<ZelkViewController>(self);
  CGRect const frame = controller->view()->bounds();
  auto const webView = adopt(UIWebView::alloc()->initWithFrame(frame));
  controller->view()->addSubview(webView.get());
  auto const address = objcpp::makeString(controller->pageUrl());
  auto const url = adopt(NSURL::alloc()->initWithString(address.get()));
  auto const request = adopt(NSURLRequest::alloc()->initWithURL(url.get()));
  webView->loadRequest(request.get());
}

}  // namespace

Class ZelkViewController::Register() {
  Class const cls =
      objcpp::ClassBuilder::forView<ZelkViewController>(UIViewController::objcClass())
          .ivar<std::u16string_view>(gPageUrl.name())
          .method(objcpp::sel::init, &construct)
          .method(objcpp::sel::viewDidLoad, &viewDidLoad)
          .registerClass();
  gPageUrl.bind(cls);
  return cls;
}

std::u16string_view ZelkViewController::pageUrl() const { return gPageUrl.in(objcpp::toId(this)); }
