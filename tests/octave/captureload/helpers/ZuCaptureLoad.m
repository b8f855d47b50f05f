% Stands in for the conversion function in the dialog's tests: records its
% inputs and answers as told.
%   global zu_inputs   % the inputs of the last call
%   global zu_answer   % {value} to return, {} for no output, 'error' to fail
function varargout = ZuCaptureLoad(varargin)
  global zu_inputs zu_answer
  zu_inputs = varargin;
  if ischar(zu_answer) && strcmp(zu_answer, 'error')
    error('ZuCaptureLoad: conversion failed on request');
  end
  varargout = zu_answer;
end
